#include "shared/unit_Prompter.h"
