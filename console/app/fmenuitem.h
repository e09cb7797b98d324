// Tfmenuitem: the price list item dialog ("Edit item") over its MenuItemEditor.
#pragma once

#include <QDialog>

#include "console/config/price_list.h"

class QComboBox;
class QLineEdit;

namespace orlo::console {

class Tfmenuitem final : public QDialog, public MenuItemView {
  public:
    Tfmenuitem(Tdata& data, const common::ConsoleSettings& settings, ServerMessages& messages,
               QWidget* parent = nullptr);
    MenuItemEditor& logic() { return logic_; }
    // Overwrites whatever is in the widgets with the logic's values, so edits not yet taken by OK
    // are lost.
    void ShowFields();
    bool ShowModal() override;
    void Focus(Field field) override;

  private:
    // Constructed before the widget pointers below and given this dialog as its view, so its
    // constructor must not call ShowModal or Focus.
    MenuItemEditor logic_;
    QComboBox* cbcategory_ = nullptr;
    QLineEdit* eitem_ = nullptr;
    QLineEdit* eabbrev_ = nullptr;
    QLineEdit* eprice_ = nullptr;
    QComboBox* cbvat_ = nullptr;
};

}  // namespace orlo::console
