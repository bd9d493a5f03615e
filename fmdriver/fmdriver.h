// The FM chip driver: everything the player calls.
#pragma once

#include "fmdriver/driver_image.h"
#include "fmdriver/fm_instruments.h"
#include "fmdriver/fm_pitch.h"
#include "fmdriver/fm_reset.h"
#include "fmdriver/fm_volume.h"
#include "fmdriver/opl_access.h"
