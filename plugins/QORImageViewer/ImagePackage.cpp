#include "ImagePackage.h"
