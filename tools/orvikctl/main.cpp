/*
 * Hands the command line to runMain and exits with its result.
 */
#include "commands.h"

int main(int argc, char** argv) {
    return orvik::ctl::runMain(argc, argv);
}
