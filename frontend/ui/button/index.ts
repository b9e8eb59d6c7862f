export { default as Button } from './Button.vue'
export { type ButtonVariants, buttonVariants } from './variants'
