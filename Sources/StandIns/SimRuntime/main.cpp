#include "StandIns/SimRuntime/SimRuntime.h"

int main(int argc, char** argv)
{
    return vorlix::standin::runSimRuntime(argc, argv);
}
