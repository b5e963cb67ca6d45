#!/bin/sh
# A standard tool finds the platform and the device through the ICD loader. Arguments: the version, the compute units.
set -eu

cd /
report=$(clinfo --raw) || { echo "$report"; exit 1; }
for line in 'CL_PLATFORM_NAME  *Zorva(R) OpenCL Prism Graphics' 'CL_DEVICE_TYPE  *CL_DEVICE_TYPE_GPU' \
    "CL_DEVICE_VERSION  *OpenCL $1" "CL_DEVICE_MAX_COMPUTE_UNITS  *$2\$"; do
    echo "$report" | grep -q "$line" || { echo "$report"; echo "missing: $line"; exit 1; }
done
