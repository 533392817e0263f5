#include "CameraRenamer.h"
