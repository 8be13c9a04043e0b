#pragma once

// Base of the process-wide objects that are created on first use, such as
// the controller link. T is the derived class; it must be
// default-constructible by this base.
//
// GetInstance takes no lock: call it first from the GUI thread, before any
// other thread can reach the object.
template<typename T>
class CSingletonBase
{
public:
    virtual ~CSingletonBase() = default;

    // Deletes the object it is called on. When that is the instance, the next
    // GetInstance creates a new one.
    virtual void Release()
    {
        if (s_pInstance && static_cast<CSingletonBase*>(s_pInstance) == this)
            s_pInstance = nullptr;
        delete this;
    }

    static T* GetInstance()
    {
        if (!s_pInstance)
            s_pInstance = new T;
        return s_pInstance;
    }

protected:
    CSingletonBase() = default;

private:
    CSingletonBase(const CSingletonBase&) = delete;
    CSingletonBase& operator=(const CSingletonBase&) = delete;

    static inline T* s_pInstance = nullptr;
};
