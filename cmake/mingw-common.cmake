# What the two MinGW-w64 toolchain files share; they set CMAKE_SYSTEM_PROCESSOR
# and _triplet first.
set(CMAKE_SYSTEM_NAME Windows)

# Debian ships a -posix and a -win32 flavour of each compiler; only the posix
# one has std::thread, which the console's second thread needs. The unsuffixed
# name is the fallback for systems that have only one.
find_program(CMAKE_CXX_COMPILER NAMES ${_triplet}-g++-posix ${_triplet}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_triplet}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
