#include "console/front.hpp"
#include "platform/temp_files.hpp"

int main(int argc, char** argv)
{
    // Before any thread: an interrupted run leaves no new file behind.
    tarvelon::platform::remove_temporaries_on_signals();
    return tarvelon::console::run(argc, argv);
}
