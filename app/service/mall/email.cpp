/*
 * Expands one registry slot per mail interface, pairing each with its accessor name.
 */
#include "app/service/mall/email.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IEmail, Email)
TARVO_SERVICE_SLOT(IEmailMessage, EmailMessage)
TARVO_SERVICE_SLOT(IGuest, Guest)
}  // namespace service::mall
