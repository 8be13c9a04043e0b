/*
 * Drops the two file-permission override capabilities from the thread's effective set through raw
 * capget and capset calls, and restores them on destruction. The constructor reads every
 * capability word, saves both effective words, and writes only when an override bit is set. The
 * destructor writes back only if that drop succeeded, so a hold that changed nothing restores
 * nothing.
 */
#include "gkpermissionshold.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The C library has no wrapper for these two; the kernel's interface is
// stable.
bool ReadCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool WriteCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Both capabilities are numbered below 32, so they sit in the first data word.
constexpr quint32 Overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

} // namespace

GkPermissionsHold::GkPermissionsHold()
{
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (!ReadCapabilities(data))
        return;
    m_savedEffective[0] = data[0].effective;
    m_savedEffective[1] = data[1].effective;
    // With neither bit effective there is nothing to drop, and the hold counts as active without
    // writing.
    if (!(data[0].effective & Overrides)) {
        m_active = true;
        return;
    }
    // The permitted set is left untouched, so the bits can be raised back into the effective set
    // later.
    data[0].effective &= ~Overrides;
    m_dropped = m_active = WriteCapabilities(data);
}

GkPermissionsHold::~GkPermissionsHold()
{
    if (!m_dropped)
        return;
    // Reading afresh keeps the current permitted and inheritable sets, and only the effective
    // words are replaced.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (!ReadCapabilities(data))
        return;
    data[0].effective = m_savedEffective[0];
    data[1].effective = m_savedEffective[1];
    WriteCapabilities(data);
}
