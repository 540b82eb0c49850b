// Built into the lab only with ThreadSanitizer. The codec libraries are the
// system's, not instrumented: the sanitizer sees their memory reach it only
// through its interceptors, without the synchronisation inside them (their
// lazily built tables shared by every encoder, for one), and reports races it
// cannot tell from none. What they do among themselves is theirs to check;
// the lab's own threads stay checked in full.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libjxl.so\n"
           "called_from_lib:libhwy.so\n"
           "called_from_lib:libaom.so\n"
           "called_from_lib:libdav1d.so\n"
           "called_from_lib:libavif.so\n"
           "called_from_lib:libwebp.so\n"
           "called_from_lib:libsharpyuv.so\n"
           "called_from_lib:libturbojpeg.so\n"
           "called_from_lib:librav1e.so\n"
           "called_from_lib:libSvtAv1Enc.so\n"
           "called_from_lib:libopenjp2.so\n"
           "called_from_lib:libheif.so\n"
           "called_from_lib:libx265.so\n"
           "called_from_lib:libde265.so\n"
           "called_from_lib:libnuma.so\n" // x265 asks it for the machine's cores
           "called_from_lib:libcpp-httplib.so\n"; // the study's server: its pool hands requests over
}
