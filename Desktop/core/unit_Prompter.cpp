#include "unit_Prompter.h"
