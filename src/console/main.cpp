#include "console/front.hpp"

int main(int argc, char** argv)
{
    return tarvelon::console::run(argc, argv);
}
