/*
 * Leaves all behaviour to runStandInApp, passing the command line on unchanged.
 */
#include "StandIns/App/StandInApp.h"

int main(int argc, char** argv)
{
    return vorlix::standin::runStandInApp(argc, argv);
}
