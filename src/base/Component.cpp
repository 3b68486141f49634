/*
 * Keeps components in an ownership tree and tells them when others go. An owner lists its children
 * and deletes them newest first when it is destroyed, and each child's destructor takes it out of
 * that list. Names are unique among one owner's children, compared without regard to ASCII case.
 * Free notifications link two components both ways, so whichever is destroyed first calls
 * Notification(opRemove) on the other.
 */
#include "base/Component.h"

#include <algorithm>

#include "base/Exception.h"
#include "platform/AsciiText.h"

namespace nemvo {

// Identifiers compare as the ASCII letters' case rules say.
int CompareText(std::string_view a, std::string_view b) { return platform::AsciiCompareText(a, b); }

bool SameText(std::string_view a, std::string_view b) { return platform::AsciiSameText(a, b); }

// A letter or underscore, then letters, digits or underscores; only ASCII letters count, so "_a1"
// passes while "1a" and "" fail.
bool IsValidIdent(std::string_view name) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !alpha(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// One record, built on first use; its factory makes a plain TComponent owned by the component it
// is given.
const TComponentClass& TComponent::StaticClass() {
  static const TComponentClass c{"TComponent", typeid(TComponent),
                                 [](TComponent* o) -> TComponent* { return new TComponent(o); }, nullptr};
  return c;
}

// Walks from this object's class up the Parent links comparing type_info, so a class matches
// itself and each of its ancestors.
bool TComponent::InheritsFrom(const TComponentClass& cls) const {
  for (const TComponentClass* c = &ClassType(); c; c = c->Parent)
    if (c->Type == cls.Type) return true;
  return false;
}

// The owner's Notification(opInsert) runs here, while this object's derived constructors have not
// run yet.
TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Setting the flag first makes IsDestroying true, so the Notification calls that children's
  // removal makes on this component pass nothing on to its other children.
  fState |= csDestroying;
  // Everyone that asked about us lets go of their reference first.
  while (!fFreeNotifies.empty()) {
    // The link is dropped on both sides before the other side is notified, so its Notification
    // sees neither list still naming the pair.
    TComponent* other = fFreeNotifies.back();
    fFreeNotifies.pop_back();
    auto& theirs = other->fFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
  // Children are deleted while this component is still in its owner's list; it leaves that list
  // only afterwards.
  DestroyComponents();
  if (fOwner) fOwner->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  // Always takes the last child: deleting it takes it out of fComponents, so the list shrinks
  // until it is empty.
  while (!fComponents.empty()) {
    TComponent* child = fComponents.back();
    // Leaves our list in its own destructor (RemoveComponent).
    delete child;
  }
}

// The flag is cleared before Loaded runs, so Loaded and whatever it calls see the component as no
// longer loading.
void TComponent::EndLoading() {
  fState &= ~uint32_t(csLoading);
  Loaded();
}

// An empty name is always accepted; any other must be an identifier unlike each sibling's name in
// ASCII case, so renaming "Db1" to "DB1" passes, since the component itself is skipped.
void TComponent::ValidateRename(const std::string& name) const {
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError(Format("Component name \"%s\" is not a valid identifier", name));
  if (fOwner && !name.empty()) {
    for (TComponent* sibling : fOwner->fComponents)
      if (sibling != this && SameText(sibling->fName, name))
        throw EComponentError(Format("A component named %s already exists", name));
  }
}

void TComponent::SetName(const std::string& name) {
  if (name == fName) return;
  ValidateRename(name);
  fName = name;
}

// The first child whose name matches ignoring ASCII case; an empty name matches nothing, so
// unnamed children are never found.
TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : fComponents)
    if (SameText(c->fName, name)) return c;
  return nullptr;
}

// Links both sides at once, and only when this side lacks the link, so a repeated call adds no
// duplicate; null and self are ignored.
void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(fFreeNotifies.begin(), fFreeNotifies.end(), component) == fFreeNotifies.end()) {
    fFreeNotifies.push_back(component);
    component->fFreeNotifies.push_back(this);
  }
}

// Removes the pair from both sides; for a component that is not linked it changes nothing.
void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  fFreeNotifies.erase(std::remove(fFreeNotifies.begin(), fFreeNotifies.end(), component), fFreeNotifies.end());
  auto& theirs = component->fFreeNotifies;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

// A clash with a child's name throws before anything moves; otherwise the component leaves its
// former owner first, with that owner's Notification(opRemove).
void TComponent::InsertComponent(TComponent* component) {
  if (!component->fName.empty() && FindComponent(component->fName))
    throw EComponentError(Format("A component named %s already exists", component->fName));
  if (component->fOwner) component->fOwner->RemoveComponent(component);
  fComponents.push_back(component);
  component->fOwner = this;
  Notification(component, opInsert);
}

// A component that is not a child is ignored; the owner is notified while the child is still
// listed and still points to it.
void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(fComponents.begin(), fComponents.end(), component);
  if (it == fComponents.end()) return;
  Notification(component, opRemove);
  // Notification may have changed the list; look again.
  it = std::find(fComponents.begin(), fComponents.end(), component);
  if (it != fComponents.end()) fComponents.erase(it);
  component->fOwner = nullptr;
}

// A removal is passed to every other child, so siblings can drop a reference to it; the size is
// read on each pass, so children added meanwhile are visited too.
void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component && !IsDestroying()) {
    for (size_t i = 0; i < fComponents.size(); ++i)
      if (fComponents[i] != component) fComponents[i]->Notification(component, opRemove);
  }
}

}  // namespace nemvo
