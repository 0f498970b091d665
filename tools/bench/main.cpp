// palomire-bench: the program's own start-up, with the measured run of --bench N in place of the
// hand-over that palomire makes for it.

#include "bench/Bench.h"
#include "shell/StartUp.h"

int main(int argc, char** argv)
{
    return runStartUp(argc, argv, runBenchMode);
}
