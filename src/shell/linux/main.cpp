#include "shell/linux/run.hpp"

int main(int argc, char** argv)
{
    return brenvik_hub::linux_shell::run(argc, argv);
}
