<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>setup</name>
    <message>
        <source>Orlo setup</source>
        <translation>Instalace Orlo</translation>
    </message>
    <message>
        <source>%s (version %s)</source>
        <translation>%s (verze %s)</translation>
    </message>
    <message>
        <source>Select language</source>
        <translation>Vyberte jazyk</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Angličtina</translation>
    </message>
    <message>
        <source>Czech</source>
        <translation>Čeština</translation>
    </message>
    <message>
        <source>Select installation type</source>
        <translation>Vyberte typ instalace</translation>
    </message>
    <message>
        <source>Install Orlo Server</source>
        <translation>Instalovat Orlo Server</translation>
    </message>
    <message>
        <source>Install Orlo Client</source>
        <translation>Instalovat Orlo Klient</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Odinstalovat</translation>
    </message>
    <message>
        <source> Current status </source>
        <translation> Současný stav </translation>
    </message>
    <message>
        <source>Installed Orlo Server (version %s)</source>
        <translation>Nainstalován Orlo Server (verze %s)</translation>
    </message>
    <message>
        <source>Installed Orlo Client</source>
        <translation>Nainstalován Orlo Klient</translation>
    </message>
    <message>
        <source>Please read the following license agreement carefully</source>
        <translation>Pozorně si přečtěte následující licenční smlouvu</translation>
    </message>
    <message>
        <source>I accept the terms in the license agreement</source>
        <translation>Souhlasím s podmínkami licenční smlouvy</translation>
    </message>
    <message>
        <source>I do not accept the terms in the license agreement</source>
        <translation>Nesouhlasím s podmínkami licenční smlouvy</translation>
    </message>
    <message>
        <source>Company name and operator password</source>
        <translation>Název firmy a heslo operátora</translation>
    </message>
    <message>
        <source>Company name:</source>
        <translation>Název firmy:</translation>
    </message>
    <message>
        <source>Your password:</source>
        <translation>Vaše heslo:</translation>
    </message>
    <message>
        <source>Confirmation:</source>
        <translation>Potvrzení:</translation>
    </message>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Zpět</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Další &gt;</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Dokončit</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Konec</translation>
    </message>
</context>
</TS>
