#pragma once

// The channel every project-server connection runs over lives in Net, beside the transports
// that open sockets; the server's own code keeps including it from here.
#include "Net/Transport/AppTransport.h"
