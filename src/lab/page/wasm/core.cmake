# The codec core built to WebAssembly, for the report page to make the
# scheme's reconstructions itself (entry.cpp), as base64 text that the page's
# assets embed. Built with Debian's clang 14 for wasm32-wasi, whatever
# compiler builds the rest: its own flags, none of the project's (no
# sanitizers: nothing but the page runs it). Included by the page's
# CMakeLists.txt, whose assets take its output (a custom command's output is
# known only in the folder that makes it); sets TARVELON_PAGE_WASM.
set(_wasm_packages "clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32")
find_program(TARVELON_WASM_CXX clang++-14)
find_program(TARVELON_WASM_LD NAMES wasm-ld-14 wasm-ld)
set(_wasi_cxx /usr/lib/llvm-14/include/wasm32-wasi/c++/v1)
set(_wasi_include /usr/include/wasm32-wasi)
set(_wasi_lib /usr/lib/wasm32-wasi)
file(GLOB _wasi_builtins /usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a)
if(NOT EXISTS "${TARVELON_WASM_CXX}" OR NOT EXISTS "${TARVELON_WASM_LD}" OR NOT EXISTS ${_wasi_cxx}/vector
   OR NOT EXISTS ${_wasi_include}/stdlib.h OR NOT EXISTS ${_wasi_lib}/libc++abi.a OR NOT _wasi_builtins)
  message(FATAL_ERROR "tarvelon-lab's report page needs the codec core built to WebAssembly: install ${_wasm_packages}")
endif()

set(_src ${PROJECT_SOURCE_DIR}/src)
set(_sources ${CMAKE_CURRENT_LIST_DIR}/entry.cpp ${_src}/lab/scheme/steps.cpp
  ${_src}/core/spread.cpp ${_src}/core/rows.cpp ${_src}/core/quantise.cpp)
set(_wasm ${CMAKE_CURRENT_BINARY_DIR}/core.wasm)
set(TARVELON_PAGE_WASM ${CMAKE_CURRENT_BINARY_DIR}/core.wasm_base64)
file(GLOB _headers ${_src}/core/*.hpp ${_src}/lab/scheme/steps.hpp ${CMAKE_CURRENT_LIST_DIR}/*.hpp)
# One call compiles and links; --ld-path names the linker lld-14 installs
# (clang looks for a plain wasm-ld), which the compiling steps do not use.
set(_werror -Wno-unused-command-line-argument)
if(TARVELON_WERROR)
  list(APPEND _werror -Werror)
endif()
add_custom_command(OUTPUT ${_wasm} ${CMAKE_CURRENT_BINARY_DIR}/core.wasm_base64
  COMMAND ${TARVELON_WASM_CXX} --target=wasm32-wasi -nostdinc++ -isystem ${_wasi_cxx} -isystem ${_wasi_include}
          -L${_wasi_lib} -std=c++20 -Os -fno-exceptions -fno-rtti -Wall -Wextra -Wpedantic
          ${_werror} -I${_src} --ld-path=${TARVELON_WASM_LD} -nostartfiles -Wl,--no-entry -Wl,--strip-all
          -o ${_wasm} ${_sources}
  COMMAND sh -c "base64 -w0 \"$0\" > \"$1\"" ${_wasm} ${CMAKE_CURRENT_BINARY_DIR}/core.wasm_base64
  DEPENDS ${_sources} ${_headers}
  COMMENT "Building the codec core to WebAssembly for the report page" VERBATIM)
