#include "CliTool.h"

#include <cstdio>
#include <exception>
#include <new>

int main(int argc, char** argv)
{
    // Whatever escapes the commands (no memory, a file that is not what it claims) ends the
    // program with one line and the exit code of a failure, never an abort.
    try
    {
        CCliTool tool;
        return tool.Main(argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        std::fputs("orvanto-cli: there is not enough memory to go on\n", stderr);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "orvanto-cli: %s\n", error.what());
    }
    catch (...)
    {
        std::fputs("orvanto-cli: an unexpected failure ended the program\n", stderr);
    }
    return 1;
}
