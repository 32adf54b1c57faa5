// components/: the component layer the program names.
#pragma once

#include "Events.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>

class TComponent;
struct TLayoutProperty;

using TEventHandler = std::variant<TNotifyEvent, TCloseEvent>;

// What a form's layout data may name: the form class, the fields that receive the components
// it creates, and the handlers its events are bound to. The form's unit provides it through an
// overload of Published(TFormClass &); nothing is found by guessing.
struct TFormBindings
{
    std::string ClassName;
    // Stores a component in its field; false when the component is of the wrong class.
    std::map<std::string, std::function<bool(TComponent *)>> Fields;
    std::map<std::string, TEventHandler> Handlers;

    // The handler a property names; throws ELayoutError when it is unknown or of another kind.
    const TNotifyEvent &NotifyHandler(const TLayoutProperty &Property) const;
    const TCloseEvent &CloseHandler(const TLayoutProperty &Property) const;
};

template <class TField>
std::pair<std::string, std::function<bool(TComponent *)>> Field(const char *Name, TField *&Ref)
{
    return {Name, [&Ref](TComponent *Component) {
                Ref = dynamic_cast<TField *>(Component);
                return Ref != nullptr;
            }};
}

template <class TFormClass>
std::pair<std::string, TEventHandler> Handler(const char *Name, TFormClass &Form,
                                              void (TFormClass::*Method)(TObject *))
{
    return {Name, TNotifyEvent([&Form, Method](TObject *Sender) { (Form.*Method)(Sender); })};
}

template <class TFormClass>
std::pair<std::string, TEventHandler> Handler(const char *Name, TFormClass &Form,
                                              void (TFormClass::*Method)(TObject *, TCloseAction &))
{
    return {Name, TCloseEvent([&Form, Method](TObject *Sender, TCloseAction &Action) {
                (Form.*Method)(Sender, Action);
            })};
}
