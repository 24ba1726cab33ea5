#ifndef VESK_TESTS_KATESTREGISTRATIONORDER_H
#define VESK_TESTS_KATESTREGISTRATIONORDER_H

// kaTestRegistrationOrder: the names of the classes registered while it lives, in the order their
// registrations finished (through the core's class-registration callback). One at a time.
//
//   kaTestRegistrationOrder order;
//   library->getRegisterFunction()();
//   EXPECT_LT(order.positionOf("kaFirst"), order.positionOf("kaSecond"));

#include <basken/kaMetaObject.h>

#include <string>
#include <vector>

namespace Vesk {

class kaTestRegistrationOrder {
public:
    kaTestRegistrationOrder()
    {
        names().clear();
        kaMetaObject::registerClassRegistrationCallback(&record);
    }
    ~kaTestRegistrationOrder() { kaMetaObject::unregisterClassRegistrationCallback(&record); }

    const std::vector<std::string>& getNames() const { return names(); }
    // The place of a class among the registrations; -1 when it did not register.
    int positionOf(const char* name) const
    {
        for (size_t i = 0; i < names().size(); ++i)
            if (names()[i] == name) return static_cast<int>(i);
        return -1;
    }

private:
    kaTestRegistrationOrder(const kaTestRegistrationOrder&) = delete;
    kaTestRegistrationOrder& operator=(const kaTestRegistrationOrder&) = delete;
    static std::vector<std::string>& names()
    {
        static std::vector<std::string> registered;
        return registered;
    }
    static void record(kaMetaObject* meta) { names().push_back(meta->getName()); }
};

} // namespace Vesk

#endif
