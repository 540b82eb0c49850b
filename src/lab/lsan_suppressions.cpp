// Built into the lab and its tests only with the address sanitizer. x265, the
// HEVC encoder libheif runs, does not free an encoder's copy of its
// parameters (the struct and the strings in it) when the encoder closes, nor
// the CPU sets it asks libnuma for (their stacks end inside libnuma, the
// libraries having no frame pointers to unwind through): a few kilobytes a
// process, the libraries' own. Every other leak stays reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\nleak:libnuma.so\n";
}

// Without the count of what was suppressed, which would be a line on standard
// error the lab did not write.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
