/*
 * Exits with whatever RunProgramMain returns for this program's WinMain and module tables.
 */
#include "platform/startup/startup.h"

int main(int argc, char** argv) { return plat::RunProgramMain(argc, argv, {&WinMain, plat::ProgramModule()}); }
