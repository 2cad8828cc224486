// torvavzo: the Richards soil model program, MPI processes with OpenMP threads.
#include "app/program_entry.h"

int main(int argc, char** argv) { return torva::RunProgram(argc, argv); }
