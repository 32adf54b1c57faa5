// components/: the component layer the program names.
#pragma once

#include <string>
#include <vector>

struct TLayoutProperty;
struct TFormBindings;

// Root of the layer's class tree; lets handlers take any sender.
class TObject
{
public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject() = default;
};

// An object with an owner and a name. The owner destroys what it owns, newest first.
class TComponent : public TObject
{
public:
    explicit TComponent(TComponent *Owner);
    ~TComponent() override;

    TComponent *Owner() const { return owner_; }
    const std::string &Name() const { return name_; }
    void SetName(const std::string &Value) { name_ = Value; }
    const std::vector<TComponent *> &Components() const { return components_; }

    // Takes one property read from layout data; false when this class has no such property.
    virtual bool ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings);

protected:
    // Destroys the owned components now; a derived destructor calls it before tearing down
    // what those components live in.
    void DestroyComponents();

private:
    TComponent *owner_;
    std::vector<TComponent *> components_;
    std::string name_;
};
