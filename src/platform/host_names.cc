/*
 * Keeps only references, so both constructor arguments must outlive the object.
 */
#include "platform/host_names.h"

namespace passon {

HostNames::HostNames(FileSystem& files, const Environment& environment)
    : files_(files), environment_(environment) {}

}  // namespace passon
