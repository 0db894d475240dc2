/*
 * Registers the states behind the contact lists, details, form, photo crop, pickers and imports as
 * QML types. A view can take one as a typed property and use what its class exposes, but creating
 * one in QML fails with the text given here. The structs hold no data or behaviour of their own;
 * they carry the macros to the type registration, which acts on the foreign class.
 */
#pragma once

// The contacts states the shell's views declare by type. Their classes live
// in a library below this QML module, so each is registered here as a
// foreign type under its own name; only C++ makes them.

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "ui/contacts/contact_detail_state.h"
#include "ui/contacts/contact_import_screen_state.h"
#include "ui/contacts/contact_photo_crop_state.h"
#include "ui/contacts/contacts_screen_state.h"
#include "ui/contacts/edit_contact_state.h"
#include "ui/contacts/favorite_contact_picker_state.h"
#include "ui/contacts/favorite_number_picker.h"
#include "ui/contacts/favorites_screen_state.h"
#include "ui/contacts/outlook_contact_import_state.h"
#include "ui/contacts/server_contact_detail_state.h"

namespace quillon::ui::shell_qml {

// The `Type` ending belongs to the struct alone; views write `ContactsScreenState`. Renaming the
// struct leaves QML untouched, while changing the element name breaks the views that use it.
struct ContactsScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ContactsScreenState)
  QML_NAMED_ELEMENT(ContactsScreenState)
  QML_UNCREATABLE("Made by the shell for its view.")
};

struct FavoritesScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::FavoritesScreenState)
  QML_NAMED_ELEMENT(FavoritesScreenState)
  QML_UNCREATABLE("Made by the Contacts tab for its Favorites pill.")
};

struct ContactDetailStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ContactDetailState)
  QML_NAMED_ELEMENT(ContactDetailState)
  QML_UNCREATABLE("Made by the Contacts tab for a contact's page.")
};

// A separate element from ContactDetailState, so a page's property declares which of the two it
// takes.
struct ServerContactDetailStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ServerContactDetailState)
  QML_NAMED_ELEMENT(ServerContactDetailState)
  QML_UNCREATABLE("Made by the Contacts tab for a server contact's page.")
};

struct EditContactStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::EditContactState)
  QML_NAMED_ELEMENT(EditContactState)
  QML_UNCREATABLE("Made by the page that opens the contact form.")
};

struct ContactPhotoCropStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ContactPhotoCropState)
  QML_NAMED_ELEMENT(ContactPhotoCropState)
  QML_UNCREATABLE("Made by the form that picked the image.")
};

struct FavoriteContactPickerStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::FavoriteContactPickerState)
  QML_NAMED_ELEMENT(FavoriteContactPickerState)
  QML_UNCREATABLE("Made by the page that opens the picker.")
};

struct FavoriteNumberPickerStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::FavoriteNumberPickerState)
  QML_NAMED_ELEMENT(FavoriteNumberPickerState)
  QML_UNCREATABLE("Made by the page that opens the picker.")
};

struct ContactImportScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ContactImportScreenState)
  QML_NAMED_ELEMENT(ContactImportScreenState)
  QML_UNCREATABLE("Made by the shell as the import page is pushed.")
};

// A further state needs both its header above and a struct like this one: without the header the
// foreign class does not compile, and without the struct views cannot name the type.
struct OutlookContactImportStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::OutlookContactImportState)
  QML_NAMED_ELEMENT(OutlookContactImportState)
  QML_UNCREATABLE("Made by the import page for its Outlook import.")
};

}  // namespace quillon::ui::shell_qml
