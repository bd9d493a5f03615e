// The driver's image: every record it keeps between calls (the chip and
// mode, the instruments, the volumes, the pitch), gathered in one value. A
// fresh DriverImage is the driver as the loader leaves it; copying the value
// copies the whole driver.
#pragma once

#include "fmdriver/fm_instruments.h"
#include "fmdriver/fm_pitch.h"
#include "fmdriver/fm_volume.h"
#include "fmdriver/opl_access.h"

namespace fmdriver {

struct DriverImage {
    DriverState driver;
    InstrumentState instruments;
    VolumeState volumes;
    PitchState pitch;
};

extern DriverImage driver_image;

// The modules' names for their records; they resolve at compile time, so a
// record is reached as directly as a variable of its own.
inline constexpr DriverState& driver = driver_image.driver;
inline constexpr InstrumentState& instruments = driver_image.instruments;
inline constexpr VolumeState& volumes = driver_image.volumes;
inline constexpr PitchState& pitch = driver_image.pitch;

} // namespace fmdriver
