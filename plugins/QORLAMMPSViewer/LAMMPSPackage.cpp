#include "LAMMPSPackage.h"
