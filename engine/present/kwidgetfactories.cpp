#include "kwidgetfactories.h"

#include "kalphabet.h"
#include "kcursor.h"
#include "kfactories.h"
#include "kguibutton.h"
#include "klabel.h"
#include "kquadcontainer.h"
#include "ktextbox.h"

void RegisterWidgetFactories()
{
    RegisterFactory(ktextbox::kTypeCode, &ktextbox::Create);
    RegisterFactory(klabel::kTypeCode, &klabel::Create);
    RegisterFactory(kcursor::kTypeCode, &kcursor::Create);
    RegisterFactory(kalphabet::kTypeCode, &kalphabet::Create);
    RegisterFactory(kguibutton::kTypeCode, &kguibutton::Create);
    RegisterFactory(kquadcontainer::kTypeCode, &kquadcontainer::Create);
}
