// The simulated Direct3D 9, 10 and 11, as tests see them. Resources are made through the devices' own methods. A device
// runs its commands only when it is waited for, so whoever forgets to wait sees stale contents.
#pragma once

#include <d3d10.h>
#include <d3d11.h>
#include <d3d9.h>
#include <dxvahd.h>

#include <string_view>

#include "sim/graphics/subresource.h"

#pragma GCC visibility push(default)
namespace sim::graphics {

enum class Vendor { Zorva, Other };

// Each comes with one reference.
ID3D10Device* CreateD3D10Device(Vendor vendor = Vendor::Zorva);
ID3D11Device* CreateD3D11Device(Vendor vendor = Vendor::Zorva);
IDirect3DDevice9* CreateD3D9Device(Vendor vendor = Vendor::Zorva);
IDXVAHD_Device* CreateDxvaDevice(Vendor vendor = Vendor::Zorva);

// The application's own work on a buffer, texture or surface. A write is a command; a read waits for the device.
void WriteResource(IUnknown* resource, const Contents& contents, Subresource part = {});
Contents ReadResource(IUnknown* resource, Subresource part = {});
void WaitForDevice(IUnknown* device);

// From now on the method of this name, on the device and on all that it has made, gives `result`. An empty name ends
// it.
void FailMethod(IUnknown* device, std::string_view method, HRESULT result = E_FAIL);
// Since the device was made.
int CountCalls(IUnknown* device, std::string_view method);

// The sum of the reference counts of all objects.
int CountComReferences();

}  // namespace sim::graphics
#pragma GCC visibility pop
