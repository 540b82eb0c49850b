// Built into the lab and its tests only with the address sanitizer. x265, the
// HEVC encoder libheif runs, does not free an encoder's copy of its
// parameters (the struct and the strings in it) when the encoder closes: a
// few hundred bytes a HEIC row, the library's own. Every other leak stays
// reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}

// Without the count of what was suppressed, which would be a line on standard
// error the lab did not write.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
