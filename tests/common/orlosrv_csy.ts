<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>orlo</name>
    <message>
        <source>Cancelled</source>
        <translation>Stornováno</translation>
    </message>
    <message>
        <source>VAT</source>
        <translation>DPH</translation>
    </message>
    <message>
        <source>5 minutes left to the end of the limit.</source>
        <translation>Do konce limitu zbývá 5 minut.</translation>
    </message>
    <message>
        <source>Hexadecimal conversion error</source>
        <translation>Chyba převodu šestnáctkového čísla</translation>
    </message>
</context>
</TS>
