/*
 * Hands the command line to runService() and exits with its result.
 */
#include "host/startup.hpp"

int main(int argc, char** argv)
{
    return runService(argc, argv);
}
