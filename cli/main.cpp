#include "CliTool.h"

int main(int argc, char** argv)
{
    CCliTool tool;
    return tool.Main(argc, argv);
}
