/*
 * Program entry: passes the arguments to runClientProcess and returns its exit code.
 */
#include "program/ClientProcess.h"

int main(int argc, char* argv[])
{
    return runClientProcess(argc, argv);
}
