/*
 * Gives read access to a grabbed frame and returns its buffer to the pool when the last holder
 * lets go. CGrabResultPtr shares a GrabResult, whose embedded view reads the frame's fields.
 */
#include "GrabResultPtr.h"

#include "StandInGrab.h"
#include "StandInState.h"

namespace Pylon {

using namespace standin;

// The view points back at this very object, so a copied or moved result would carry a view of the
// old one.
GrabResult::GrabResult()
    : view(this)
{
}

// Frees the slot and wakes a grab loop waiting for a buffer. It takes stateMutex, so the last copy
// must not be released while that mutex is held.
GrabResult::~GrabResult()
{
    if (!pool || slot < 0)
        return;
    std::lock_guard<std::mutex> lock(stateMutex());
    pool->held[slot] = false;
    stateChanged().notify_all();
}

IGrabResult::IGrabResult(GrabResult* result)
    : result(result)
{
}

bool IGrabResult::GrabSucceeded() const
{
    return result->succeeded;
}

uint32_t IGrabResult::GetWidth() const
{
    return result->width;
}

uint32_t IGrabResult::GetHeight() const
{
    return result->height;
}

EPixelType IGrabResult::GetPixelType() const
{
    return result->format;
}

// Null for a failed grab, although width and height can still be read.
const void* IGrabResult::GetBuffer() const
{
    return result->succeeded && result->pool ? result->pool->data[result->slot].data() : nullptr;
}

std::size_t IGrabResult::GetImageSize() const
{
    return result->succeeded ? std::size_t(result->width) * result->height * bytesPerPixel(result->format)
                             : 0;
}

int64_t IGrabResult::GetImageNumber() const
{
    return result->frame;
}

String_t IGrabResult::GetErrorDescription() const
{
    return result->error;
}

CGrabResultPtr::CGrabResultPtr(std::shared_ptr<GrabResult> result)
    : result(std::move(result))
{
}

bool CGrabResultPtr::IsValid() const
{
    return result != nullptr;
}

// Drops this copy's share only; the buffer stays taken while other copies exist.
void CGrabResultPtr::Release()
{
    result.reset();
}

const IGrabResult* CGrabResultPtr::operator->() const
{
    if (!result)
        fail("CGrabResultPtr: the pointer holds no grab result");
    return &result->view;
}

} // namespace Pylon
