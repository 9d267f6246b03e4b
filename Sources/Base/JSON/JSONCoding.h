#pragma once

// Everything a record needs to declare and use its JSON form.
#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/JSONRawText.h"
#include "Base/JSON/JSONRecord.h"
#include "Base/JSON/JSONUnion.h"
