// components/: the component layer the program names.
#include "FormBindings.h"

#include "core/Exceptions.h"
#include "core/Layout.h"

namespace {

// TEvent is the kind the property wants: NotifyHandler also finds a name bound to a TCloseEvent,
// but get_if gives null for it and the call throws.
template <class TEvent>
const TEvent &Find(const TFormBindings &bindings, const TLayoutProperty &property)
{
    const std::string &name = IdentifierValue(property);
    auto handler = bindings.Handlers.find(name);
    if (handler == bindings.Handlers.end())
        throw ELayoutError(property.Line, bindings.ClassName + " has no handler " + name);
    // The result refers into Handlers and lasts only as long as that entry; TForm::ApplyProperty
    // copies it into OnClose.
    if (const TEvent *event = std::get_if<TEvent>(&handler->second))
        return *event;
    throw ELayoutError(property.Line, "handler " + name + " does not fit " + property.Name);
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
