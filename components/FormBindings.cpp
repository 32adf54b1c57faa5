// components/: the component layer the program names.
#include "FormBindings.h"

#include "core/Exceptions.h"
#include "core/Layout.h"

namespace {

template <class TEvent>
const TEvent &Find(const TFormBindings &Bindings, const TLayoutProperty &Property)
{
    const std::string &name = IdentifierValue(Property);
    auto handler = Bindings.Handlers.find(name);
    if (handler == Bindings.Handlers.end())
        throw ELayoutError(Property.Line, Bindings.ClassName + " has no handler " + name);
    if (const TEvent *event = std::get_if<TEvent>(&handler->second))
        return *event;
    throw ELayoutError(Property.Line, "handler " + name + " does not fit " + Property.Name);
}

} // namespace

const TNotifyEvent &TFormBindings::NotifyHandler(const TLayoutProperty &Property) const
{
    return Find<TNotifyEvent>(*this, Property);
}

const TCloseEvent &TFormBindings::CloseHandler(const TLayoutProperty &Property) const
{
    return Find<TCloseEvent>(*this, Property);
}
