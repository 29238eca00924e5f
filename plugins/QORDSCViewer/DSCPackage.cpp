#include "DSCPackage.h"
