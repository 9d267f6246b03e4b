/*
 * Passes the process arguments to runXcodeTools and returns its result as exit status.
 */
#include "StandIns/XcodeTools/XcodeTools.h"

int main(int argc, char** argv)
{
    return vorlix::runXcodeTools(argc, argv);
}
