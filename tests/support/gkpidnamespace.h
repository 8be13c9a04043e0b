#pragma once

// Whether this test runs as process 1 of a PID namespace of its own, as
// gk_add_test's OWN_PID_NAMESPACE starts it. Only then may it run the real
// process scan and end what it finds: a fault can end nothing it did not
// start. Tests skip the cases that end processes otherwise.
bool GkOwnPidNamespace();

// The reason such a case gives when it skips.
constexpr char GK_NO_PID_NAMESPACE[] =
    "no PID namespace of its own (see cmake/gkpidnamespace.sh): ending processes is not tried";
