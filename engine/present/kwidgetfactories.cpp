/*
 * Maps each presentation class's type code to a function that makes a new item of that class, so
 * stored records of these classes can be rebuilt. Ten factories are registered, one per call.
 */
#include "kwidgetfactories.h"

#include "kalphabet.h"
#include "kconsole.h"
#include "kcursor.h"
#include "kfactories.h"
#include "kguibutton.h"
#include "kguiquadimg.h"
#include "klabel.h"
#include "kquadcontainer.h"
#include "kspritemap.h"
#include "ktextbox.h"

namespace {

// The skin type's factory is this local wrapper, which constructs a kGUIquadimg from the given
// item id and returns it as a kitem.
kitem* CreateSkin(uint32_t itemid) { return new kGUIquadimg(itemid); }

}  // namespace

void RegisterWidgetFactories()
{
    RegisterFactory(ktextbox::kTypeCode, &ktextbox::Create);
    RegisterFactory(klabel::kTypeCode, &klabel::Create);
    RegisterFactory(kcursor::kTypeCode, &kcursor::Create);
    RegisterFactory(kalphabet::kTypeCode, &kalphabet::Create);
    RegisterFactory(ksprite::kTypeCode, &ksprite::Create);
    RegisterFactory(kspritemap::kTypeCode, &kspritemap::Create);
    RegisterFactory(kconsole::kTypeCode, &kconsole::Create);
    RegisterFactory(kGUIquadimg::kTypeCode, &CreateSkin);
    RegisterFactory(kguibutton::kTypeCode, &kguibutton::Create);
    RegisterFactory(kquadcontainer::kTypeCode, &kquadcontainer::Create);
}
