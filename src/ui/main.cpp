/*
 * Program entry point; passes the arguments to RunDesktopProgram and returns its exit code.
 */
#include "ui/Application.h"

int main(int argc, char **argv)
{
    return cdk::ui::RunDesktopProgram(argc, argv);
}
