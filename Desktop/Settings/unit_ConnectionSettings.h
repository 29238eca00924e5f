#pragma once
// The connection record belongs to the data layer's shared types; the settings
// store fills it. One definition, so a program that links both never sees two.
#include "entities/unit_Types.h"
