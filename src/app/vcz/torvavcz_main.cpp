// torvavcz: the TOPMODEL-type soil model program, one process with OpenMP threads.
#include "app/program_entry.h"

int main(int argc, char** argv) { return torva::RunProgram(argc, argv); }
