// components/: the component layer the program names.
#include "Component.h"

#include <algorithm>

TComponent::TComponent(TComponent *Owner) : owner_(Owner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_) {
        auto &siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

bool TComponent::ApplyProperty(const TLayoutProperty &, const TFormBindings &)
{
    return false;
}

void TComponent::DestroyComponents()
{
    while (!components_.empty())
        delete components_.back(); // its destructor takes it off the list
}
