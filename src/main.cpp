/*
 * Hands the command line to runProgram and returns its exit status.
 */
#include "app/application.h"

int main(int argc, char **argv) { return qvx::runProgram(argc, argv); }
